#pragma once
// Tools > Options joined to the main frame: always enabled, it runs the
// Options dialog modally.
class CMainFrame;

void ConnectOptionsCommand(CMainFrame* frame);

// The command's own run: kIdOK or kIdCancel.
int RunOptions();
