// Asking the music player to re-read a track whose tags were just saved.
#pragma once

// Takes the saved file's path (UTF-8) and returns nothing: the caller learns nothing of the
// outcome. It runs the installed hook; with none installed (the command-line tool) it does
// nothing. The desktop applications install one that reaches the music player.
void ITunesRefreshTrackAtPath(const char* path);

typedef void (*ITunesRefreshTrackHook)(const char* path);
// Installs the hook ITunesRefreshTrackAtPath runs; NULL removes it. Safe from any thread.
void ITunesSetRefreshTrackHook(ITunesRefreshTrackHook hook);
