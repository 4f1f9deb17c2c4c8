#include "layouts.h"

#include "quillon_version.h"

namespace {

constexpr unsigned kLineEdit = kStyleTabStop | kStyleBorder | kStyleAutoHScroll;

// Row order is tab order, not screen order: Delete is drawn between Refresh and Select All (x 203,
// between 105 and 301) but is reached last, after Close. Moving a row changes keyboard navigation.
const ControlLayout kMainControls[] = {
    {-1, ControlKind::Label, "Tivo Address:", 7, 7, 53, 14, 0},
    {kIdAddress, ControlKind::Edit, "", 61, 7, 390, 14, kLineEdit},
    {-1, ControlKind::Label, "Local Dir:", 7, 24, 53, 14, 0},
    {kIdFolder, ControlKind::Edit, "", 61, 24, 390, 14, kLineEdit},
    {-1, ControlKind::Label, "Now Playing:", 7, 42, 121, 8, 0},
    {kIdShowList, ControlKind::ListBox, "", 7, 52, 443, 106,
     kStyleTabStop | kStyleBorder | kStyleExtendedSel | kStyleNotify | kStyleVScroll | kStyleHScroll |
         kStyleKeepScrollBars | kStyleNoIntegralHeight},
    {kIdRefresh, ControlKind::PushButton, "Refresh", 105, 162, 50, 14, kStyleTabStop},
    {kIdSelectAll, ControlKind::PushButton, "Select All", 301, 162, 50, 14, kStyleTabStop},
    {kIdLogPane, ControlKind::Edit, "", 7, 180, 443, 103,
     kStyleTabStop | kStyleBorder | kStyleMultiLine | kStyleReadOnly | kStyleAutoVScroll | kStyleAutoHScroll |
         kStyleVScroll | kStyleHScroll},
    {kIdStatusLine, ControlKind::Edit, "", 7, 287, 443, 14, kLineEdit | kStyleReadOnly},
    {kIdGet, ControlKind::PushButton, "Get", 7, 304, 50, 14, kStyleTabStop},
    {kIdGetParts, ControlKind::PushButton, "Get Parts", 105, 304, 50, 14, kStyleTabStop},
    {kIdClear, ControlKind::PushButton, "Clear", 203, 304, 50, 14, kStyleTabStop},
    {kIdParseFile, ControlKind::PushButton, "Parse File", 301, 304, 50, 14, kStyleTabStop},
    {kIdClose, ControlKind::PushButton, "Close", 399, 304, 50, 14, kStyleTabStop},
    {kIdDelete, ControlKind::PushButton, "Delete", 203, 162, 50, 14, kStyleTabStop},
};

// Ids need to be unique within one dialog only: the list here shares 1000 with the main window's
// list. GO and Cancel have ids of their own, so Esc, which sends kIdCancel (2), does not arrive as
// kIdPartsCancel (1017).
const ControlLayout kPartsControls[] = {
    {-1, ControlKind::Label, "Show Title:", 7, 7, 38, 14, 0},
    {kIdPartsTitle, ControlKind::Edit, "", 46, 7, 246, 14, kStyleTabStop | kStyleBorder | kStyleReadOnly},
    {-1, ControlKind::Label, "Parts:", 7, 25, 25, 8, 0},
    {kIdPartsList, ControlKind::ListBox, "", 7, 34, 285, 105,
     kStyleTabStop | kStyleBorder | kStyleExtendedSel | kStyleNotify | kStyleVScroll},
    {kIdPartsGo, ControlKind::PushButton, "GO", 7, 146, 50, 14, kStyleTabStop | kStyleDefaultButton},
    {kIdPartsCancel, ControlKind::PushButton, "Cancel", 242, 146, 50, 14, kStyleTabStop},
};

// The buttons use the ids that Enter and Esc send, so keys and clicks reach the same command. The
// digit filter judges characters, not values: 0 or an empty field can still be confirmed.
const ControlLayout kNumberControls[] = {
    {kIdNumberField, ControlKind::Edit, "", 7, 7, 146, 14,
     kStyleTabStop | kStyleBorder | kStyleAutoHScroll | kStyleDigitsOnly},
    {kIdOk, ControlKind::PushButton, "OK", 7, 28, 50, 14, kStyleTabStop | kStyleDefaultButton},
    {kIdCancel, ControlKind::PushButton, "Cancel", 103, 28, 50, 14, kStyleTabStop},
};

const ControlLayout kAboutControls[] = {
    {kIdAboutName, ControlKind::Label, "Quillon", 7, 7, 216, 8, 0},
    {kIdAboutVersion, ControlKind::Label, "Version " QUILLON_VERSION, 7, 19, 216, 8, 0},
    {kIdAboutPurpose, ControlKind::Label, "Fetches recordings from a TiVo as MPEG-2 streams.", 7, 31, 216, 8, 0},
    {kIdOk, ControlKind::PushButton, "OK", 90, 48, 50, 14, kStyleTabStop | kStyleDefaultButton},
};

const ControlLayout kPostProcessControls[] = {
    {-1, ControlKind::Label, "After each recording, run (its files follow as arguments):", 7, 7, 286, 8, 0},
    {kIdPostCommand, ControlKind::Edit, "", 7, 19, 286, 14, kLineEdit},
    {kIdOk, ControlKind::PushButton, "OK", 7, 40, 50, 14, kStyleTabStop | kStyleDefaultButton},
    {kIdCancel, ControlKind::PushButton, "Cancel", 243, 40, 50, 14, kStyleTabStop},
};

// Takes the array by reference so that N is deduced from its type; a pointer does not compile,
// which rules out a wrong count. kNumberControls gives 3.
template <int N>
constexpr int countOf(const ControlLayout (&)[N])
{
    return N;
}

const DialogLayout kDialogs[] = {
    {kMainDialogId, "Vide Rureda Devur #5", 458, 325, "Courier New", 8,
     kDialogCaption | kDialogSysMenu | kDialogMinimizeBox, kMainMenuId, kMainControls, countOf(kMainControls)},
    {kPartsDialogId, "Get FSID By Parts:", 299, 167, "MS Sans Serif", 8,
     kDialogCaption | kDialogSysMenu | kDialogCentred | kDialogModalFrame, 0, kPartsControls, countOf(kPartsControls)},
    {kNumberDialogId, "Enter a Positive Integer:", 160, 49, "MS Sans Serif", 8,
     kDialogCaption | kDialogSysMenu | kDialogModalFrame, 0, kNumberControls, countOf(kNumberControls)},
    {kAboutDialogId, "About Quillon", 230, 69, "MS Sans Serif", 8,
     kDialogCaption | kDialogSysMenu | kDialogCentred | kDialogModalFrame, 0, kAboutControls, countOf(kAboutControls)},
    {kPostProcessDialogId, "Post Process Command:", 300, 61, "MS Sans Serif", 8,
     kDialogCaption | kDialogSysMenu | kDialogCentred | kDialogModalFrame, 0, kPostProcessControls,
     countOf(kPostProcessControls)},
};

const MenuItemLayout kMainMenuItems[] = {
    {0, "&File", kMenuPopup},
    {kCmdGetSelected, "&Get Selected (1..n)", 0},
    {kCmdGetParts, "Get &Parts (1)", 0},
    {kCmdGetNew, "Get &New", 0},
    {kCmdReGetSelected, "&Re-Get Selected (1)", kMenuGrayed},
    {0, nullptr, kMenuSeparator},
    {kCmdVSplitMode, "&VSplit Mode", 0},
    {kCmdTyStreamMode, "&TyStream Mode", kMenuChecked},
    {0, nullptr, kMenuSeparator},
    {kCmdProcessFile, "Process &File", 0},
    {0, nullptr, kMenuSeparator},
    {kCmdDelete, "Delete", 0},
    {0, nullptr, kMenuSeparator},
    {kCmdAbort, "&Abort", kMenuGrayed},
    {0, nullptr, kMenuSeparator},
    {kCmdExit, "E&xit", 0},
    {0, nullptr, kMenuEndPopup},

    {0, "&Edit", kMenuPopup},
    {kCmdCut, "Cu&t\tCtrl-X", 0},
    {kCmdCopy, "&Copy\tCtrl-C", 0},
    {kCmdPaste, "&Paste\tCtrl-V", 0},
    {kCmdEditDelete, "&Delete\tDEL", 0},
    {0, nullptr, kMenuSeparator},
    {kCmdFind, "&Find", kMenuGrayed},
    {0, nullptr, kMenuEndPopup},

    {0, "&View", kMenuPopup},
    {kCmdGroupByDate, "Group By &Date", kMenuGrayed},
    {kCmdGroupByDay, "Group By Day of &Week", kMenuGrayed},
    {kCmdGroupByTitle, "Group By &Show Title", kMenuGrayed},
    {kCmdGroupByEpisode, "Group By &Episode Title", kMenuGrayed},
    {kCmdGroupByLength, "Group By &Length", kMenuGrayed},
    {0, nullptr, kMenuSeparator},
    {kCmdRefresh, "&Refresh", 0},
    {0, nullptr, kMenuSeparator},
    {kCmdClear, "&Clear", 0},
    {0, nullptr, kMenuSeparator},
    {kCmdSelectAll, "Select &All", 0},
    {0, nullptr, kMenuSeparator},
    {kCmdAvSyncReport, "A/V S&ync Report", kMenuGrayed},
    {0, nullptr, kMenuEndPopup},

    {0, "&Options", kMenuPopup},
    {kCmdMakeTxtFiles, "Make .&TXT Files", 0},
    {0, nullptr, kMenuSeparator},
    {kCmdSetPriority, "Set Priorit&y", kMenuGrayed},
    {0, nullptr, kMenuSeparator},
    {kCmdVerbose0, "Verbose Level &0", 0},
    {kCmdVerbose1, "Verbose Level &1", 0},
    {kCmdVerbose2, "Verbose Level &2", 0},
    {kCmdVerbose3, "Verbose Level &3", 0},
    {0, nullptr, kMenuSeparator},
    {kCmdSetInitialJump, "Set Initial &Jump", 0},
    {kCmdSetLength, "Set &Length", 0},
    {0, nullptr, kMenuSeparator},
    {kCmdPostProcess, "&Post Process .BAT", 0},
    {0, nullptr, kMenuSeparator},
    {kCmdMakeMpg, "Make .mpg after splitting", 0},
    {kCmdEncodeH264, "Encode to H.264 (.mp4)", 0},
    {0, nullptr, kMenuEndPopup},

    {0, "&Help", kMenuPopup | kMenuRightJustify},
    {kCmdAbout, "&About", 0},
    {0, nullptr, kMenuEndPopup},
};

// The count covers popup, separator and end entries too, so it exceeds the number of commands.
const MenuLayout kMainMenu = {kMainMenuId, kMainMenuItems,
                              static_cast<int>(sizeof kMainMenuItems / sizeof kMainMenuItems[0])};

const FileFilterLayout kTyFileFilters[] = {
    {"TyStream Files (*.TY)", "*.TY"},
    {"BIN Files (*.BIN)", "*.BIN"},
    {"Dump Files (*.DUMP)", "*.DUMP"},
    {"All Files", "*.*"},
};

} // namespace

// A const object at namespace scope is normally private to its source file; the extern declaration
// in the header is what makes this one linkable from elsewhere.
const OpenFileLayout kTyFileOpenLayout = {"File To Pelmark Process:", kTyFileFilters,
                                          static_cast<int>(sizeof kTyFileFilters / sizeof kTyFileFilters[0]), 255};

const DialogLayout *findDialogLayout(int id)
{
    // Iterating by reference matters: the address of a loop copy would dangle after the return.
    for (const DialogLayout &dialog : kDialogs)
        if (dialog.id == id)
            return &dialog;
    return nullptr;
}

// A dialog without a menu has menu id 0, which yields nullptr here.
const MenuLayout *findMenuLayout(int id)
{
    return id == kMainMenu.id ? &kMainMenu : nullptr;
}

const MenuItemLayout *findMenuItem(const MenuLayout &menu, int id)
{
    // Popups, separators and ends all carry id 0; without this check, a search for 0 would return
    // the File popup.
    if (id == 0)
        return nullptr;
    for (int i = 0; i < menu.itemCount; ++i)
        if (menu.items[i].id == id)
            return &menu.items[i];
    return nullptr;
}
