// The editor sheet in the program as a user starts it (to be written).
