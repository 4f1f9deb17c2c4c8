#include "preferences.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "demux_options.h"
#include "download.h"
#include "edit_field.h"
#include "layouts.h"
#include "main_dialog.h"
#include "server_address.h"
#include "shell_texts.h"
#include "worker.h"

namespace {

// The directory the program started in: the Open dialog may move the current directory
// later, and the settings belong to the program, not to the last folder browsed.
std::string startDirectory;
bool haveStartDirectory = false;

std::string preferencesPath()
{
    return startDirectory + kUiPathSeparator + kPreferencesFileName;
}

bool startsWith(const char *line, const char *key)
{
    return std::strncmp(line, key, std::strlen(key)) == 0;
}

// The rest of the line after its key, up to the first CR or LF.
std::string valueAfter(const char *line, const char *key)
{
    const char *value = line + std::strlen(key);
    return std::string(value, std::strcspn(value, "\r\n"));
}

void setMode(UiWindow window, DownloadMode mode)
{
    uiCheckMenuItem(window, kCmdTyStreamMode, mode == TyStream);
    uiCheckMenuItem(window, kCmdVSplitMode, mode == VSplit);
    downloadMode = mode;
}

void setDefaults(UiWindow window)
{
    uiSetText(uiGetControl(window, kIdAddress), kDefaultServerAddress);
    uiSetText(uiGetControl(window, kIdFolder), kDefaultFolder);
}

// Reads one line into line (cut to kMaxPreferenceLine characters; the rest of a longer
// line is skipped, so it cannot pass for a line of its own). False at the end.
bool readLine(std::FILE *file, char (&line)[kMaxPreferenceLine + 1])
{
    if (std::fgets(line, sizeof line, file) == nullptr)
        return false;
    size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] != '\n' && length == sizeof line - 1) {
        int c;
        while ((c = std::fgetc(file)) != EOF && c != '\n') {
        }
    }
    return true;
}

// False when not even a first line could be read because of an error (a folder, say).
bool readPreferences(UiWindow window, std::FILE *file)
{
    char line[kMaxPreferenceLine + 1];
    bool readAny = false;
    while (readLine(file, line)) {
        readAny = true;
        if (startsWith(line, kPrefAddress))
            uiSetText(uiGetControl(window, kIdAddress), valueAfter(line, kPrefAddress).c_str());
        else if (startsWith(line, kPrefFolder))
            uiSetText(uiGetControl(window, kIdFolder), valueAfter(line, kPrefFolder).c_str());
        else if (startsWith(line, kPrefModeTyStream))
            setMode(window, TyStream);
        else if (startsWith(line, kPrefModeVSplit))
            setMode(window, VSplit);
        else if (startsWith(line, kPrefMakeTxtOn)) {
            uiCheckMenuItem(window, kCmdMakeTxtFiles, true);
            demuxOptions.makeTxtFiles = true;
        }
    }
    return readAny || !std::ferror(file);
}

} // namespace

void reportError(const char *format, ...)
{
    char text[kMaxFieldFormat + 1];
    va_list args;
    va_start(args, format);
    if (std::vsnprintf(text, sizeof text, format, args) < 0)
        text[0] = '\0';
    va_end(args);
    uiMessageBox(nullptr, text, nullptr, kUiBoxWarning | kUiBoxTaskModal);
}

void loadPreferences(UiWindow window)
{
    haveStartDirectory = uiCurrentDirectory(&startDirectory) >= 0;
    if (!haveStartDirectory) {
        reportError("%s", kTextNoCurrentDirectory);
        setDefaults(window);
    } else if (std::FILE *file = std::fopen(preferencesPath().c_str(), "r")) {
        if (!readPreferences(window, file))
            setDefaults(window);
        std::fclose(file);
    } else {
        setDefaults(window);
    }
    uiListReset(uiGetControl(window, kIdShowList));
    EditField(uiGetControl(window, kIdLogPane)).appendText("%s", kTextReady);
    uiCheckMenuItem(window, kCmdVerbose0, true);
}

void savePreferences()
{
    stopWorker();
    if (!haveStartDirectory) {
        reportError("%s", kTextNoCurrentDirectory);
        return;
    }
    std::FILE *file = std::fopen(preferencesPath().c_str(), "w");
    if (file == nullptr) {
        reportError("%s", kTextPreferencesNotSaved);
        return;
    }
    UiWindow window = mainController != nullptr ? mainController->window() : nullptr;
    std::string address = uiGetText(uiGetControl(window, kIdAddress)).substr(0, kMaxFieldFormat);
    std::string folder = uiGetText(uiGetControl(window, kIdFolder)).substr(0, kMaxFieldFormat);
    std::fprintf(file, "%s%s\n", kPrefAddress, address.c_str());
    std::fprintf(file, "%s%s\n", kPrefFolder, folder.c_str());
    std::fprintf(file, "%s\n", downloadMode == TyStream ? kPrefModeTyStream : kPrefModeVSplit);
    if (demuxOptions.makeTxtFiles)
        std::fprintf(file, "%s\n", kPrefMakeTxtOn);
    if (std::fclose(file) != 0)
        reportError("%s", kTextPreferencesNotSaved);
}
