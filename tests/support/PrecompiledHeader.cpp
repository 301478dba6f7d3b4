// Holds a precompiled header that several test programs share.
