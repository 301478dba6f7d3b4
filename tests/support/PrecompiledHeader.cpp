// Holds the precompiled header that the window test programs share.
