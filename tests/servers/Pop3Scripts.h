#pragma once

#include "servers/ScriptedLineServer.h"

#include <string>

// The common stretches of a POP3 dialogue, for the scripted line server.

using CScript = CScriptedLineServer::CScript;

extern const std::string g_strTestUser;     // "bob"
extern const std::string g_strTestPassword; // "secret"

// The greeting and a successful USER/PASS, followed by rest.
CScript LoggedIn(CScript rest);
