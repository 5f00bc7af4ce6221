#pragma once
// The modal file dialogs the frame step's file actions ask the operator with.
//
// The window host implements them with the platform's panels; they run on
// the main thread inside a frame. A run without a window has none, so its
// pending file actions never run.

#include <string>

/// The save and open panels of the window host.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    /// Save panel titled "Choose a Korvan Lumivox settings file name to save
    /// to" with the message "Korvan Lumivox Settings files (*.qks)|*.qks",
    /// file type "qks" offered, others allowed. False on cancel; else the
    /// chosen path (at most 255 bytes) is in `path`.
    virtual bool chooseSettingsSavePath(std::string& path) = 0;
    /// Open panel titled "Choose a Korvan Lumivox settings file to open", same
    /// message and file type, files only, one file.
    virtual bool chooseSettingsOpenPath(std::string& path) = 0;
};
