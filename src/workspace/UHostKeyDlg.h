#pragma once

#include <QString>

class QWidget;
struct TSSHHostKeyInfo;

// Asks the user whether an SSH server's unknown host key may be trusted: the
// program's question with the MD5 fingerprint and key length, and beside it
// the key type and the OpenSSH-style SHA256 fingerprint that `ssh` shows.
// True on OK (the tunnel then stores the key); Cancel is the default answer.
// Must run on the GUI thread.
bool AskHostKey(const TSSHHostKeyInfo& info, QWidget* parent);

// The same question from any thread: a worker's call waits while the GUI
// thread asks. Without an application object the key is refused.
bool AskHostKeyFromAnyThread(const TSSHHostKeyInfo& info, QWidget* parent);

// Makes the question the default confirmation of every SSH tunnel
// (TSSHConnection::SetDefaultHostKeyConfirm); safe to call from any thread's
// callback since the question is always asked on the GUI thread.
void InstallHostKeyPrompt();

// The details shown under the question.
QString HostKeyDetailsText(const TSSHHostKeyInfo& info);
