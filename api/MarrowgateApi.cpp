// The API library carries no code. It exists to be opened with global symbol
// visibility before any mod module, which publishes the agent library (a
// link-time dependency) to every module opened afterwards.
