// Replaced by the window front end's sources.
