// Loaded by browser_test.js to show that a host name reaches the file server.
