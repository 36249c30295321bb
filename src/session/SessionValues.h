#pragma once

#include <QString>

// The program-wide values of the signed-in agent: written by the sign-in, read by the start-up
// sequence and the manager link. Empty at start; cleared when the program ends.
struct SessionValues
{
    QString SignInState; // "1" after a successful sign-in, else "0"
    QString AgentId;
    QString ManagerHost;
    QString ManagerPort;
    QString CompanyGroup;
    QString ManagerType;
    // Set once when the main window begins to close; no connection attempt starts after it.
    bool AppClosing = false;

    void clear() { *this = SessionValues(); }
};

SessionValues &session();
