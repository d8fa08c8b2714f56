// What an open panel lets a person choose. It is one rule for every toolkit:
// a toolkit's dialog takes a choice by it, and a driver refuses a scripted
// choice by it, so that what a script may choose is what a person may.
#pragma once

#include <string>

#include "platform/appkit/toolkit/backend.h"

namespace ns::toolkit {

enum class OpenChoice {
    Offered,
    NothingThere,        // an open panel lists only what exists
    DirectoryNotChosen,  // a directory, and the panel chooses none
    FileNotChosen,       // a file, and the panel chooses directories only
    TypeNotOffered,      // a file of a type the panel does not list
};

/// Whether the open panel of `request` lists files to choose. One that may
/// choose neither files nor directories lists files, since a panel that
/// offers nothing at all could only be cancelled.
bool listsFiles(const FilePanelRequest& request);

/// Whether the open panel of `request` offers `path`, and why not. A type
/// is the extension after the name's last dot, in any case.
OpenChoice openChoiceOf(const FilePanelRequest& request, const std::string& path);

}  // namespace ns::toolkit
