#pragma once
// The shell's services to the command objects: the wait cursor and the
// progress dialog of long commands.

// Registers them with the command objects (start-up), or removes them.
void InstallCmdShell();
void RemoveCmdShell();
