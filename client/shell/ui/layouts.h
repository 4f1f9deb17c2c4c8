// The dialogs, the menu and the Open dialog of the window, written once as data: ids,
// texts, positions in dialog units, styles, fonts, item states. Every backend builds its
// windows from these tables.
#pragma once

// Resources.
enum : int {
    kMainDialogId = 101,
    kPartsDialogId = 103,
    kMainMenuId = 104,
    kNumberDialogId = 106,
    kAboutDialogId = 107,
    kPostProcessDialogId = 108,
};

// Controls of the main window (dialog 101).
enum : int {
    kIdShowList = 1000,
    kIdRefresh = 1001,
    kIdGet = 1002,
    kIdClose = 1003,
    kIdGetParts = 1004,
    kIdLogPane = 1005,
    kIdDelete = 1006,
    kIdSelectAll = 1008,
    kIdAddress = 1010,
    kIdClear = 1012,
    kIdStatusLine = 1013,
    kIdFolder = 1014,
    kIdParseFile = 1015,
};

// Controls of the parts dialog (103) and the number dialog (106).
enum : int {
    kIdOk = 1,     // also what Enter sends when no button is the default
    kIdCancel = 2, // also what Esc sends
    kIdPartsList = 1000,
    kIdPartsTitle = 1005,
    kIdPartsGo = 1016,
    kIdPartsCancel = 1017,
    kIdNumberField = 1005,
};

// Labels of the About dialog (107), which ends with its OK button (kIdOk).
enum : int {
    kIdAboutName = 1001,
    kIdAboutVersion = 1002,
    kIdAboutPurpose = 1003,
};

// The Post Process dialog (108): its command field, ended with kIdOk or kIdCancel.
enum : int {
    kIdPostCommand = 1005,
};

// Items of menu 104.
enum : int {
    kCmdGetSelected = 40001,
    kCmdGetParts = 40002,
    kCmdReGetSelected = 40003,
    kCmdGetNew = 40004,
    kCmdAbort = 40005,
    kCmdExit = 40006,
    kCmdEditDelete = 40010,
    kCmdGroupByDate = 40012,
    kCmdGroupByTitle = 40013,
    kCmdGroupByEpisode = 40014,
    kCmdGroupByLength = 40015,
    kCmdGroupByDay = 40016,
    kCmdAbout = 40017,
    kCmdRefresh = 40019,
    kCmdClear = 40020,
    kCmdSelectAll = 40021,
    kCmdProcessFile = 40022,
    kCmdVSplitMode = 40023,
    kCmdTyStreamMode = 40024,
    kCmdAvSyncReport = 40025,
    kCmdMakeTxtFiles = 40026,
    kCmdSetPriority = 40027,
    kCmdVerbose1 = 40028,
    kCmdVerbose2 = 40029,
    kCmdVerbose3 = 40030,
    kCmdSetInitialJump = 40031,
    kCmdSetLength = 40032,
    kCmdPostProcess = 40033,
    kCmdVerbose0 = 40034,
    kCmdDelete = 40035,
    kCmdMakeMpg = 40036,
    kCmdEncodeH264 = 40037,
    kCmdCopy = 57634,
    kCmdCut = 57635,
    kCmdFind = 57636,
    kCmdPaste = 57637,
};

enum class ControlKind { Label, Edit, ListBox, PushButton };

// Control styles, as flags of our own; each backend maps them onto its own.
enum : unsigned {
    kStyleTabStop = 1u << 0,
    kStyleBorder = 1u << 1,
    kStyleAutoHScroll = 1u << 2, // edit
    kStyleAutoVScroll = 1u << 3, // edit
    kStyleMultiLine = 1u << 4,   // edit
    kStyleReadOnly = 1u << 5,    // edit
    kStyleDigitsOnly = 1u << 6,  // edit: typing anything but a digit is refused
    kStyleVScroll = 1u << 7,
    kStyleHScroll = 1u << 8,
    kStyleExtendedSel = 1u << 9,     // list box
    kStyleNotify = 1u << 10,         // list box: tells its dialog of clicks and double clicks
    kStyleKeepScrollBars = 1u << 11, // list box: scroll bars stay visible
    kStyleNoIntegralHeight = 1u << 12,
    kStyleDefaultButton = 1u << 13, // push button: what Enter presses
};

struct ControlLayout {
    int id; // -1 for a label without id
    ControlKind kind;
    const char *text;
    short x, y, cx, cy; // dialog units
    unsigned style;
};

// Dialog styles.
enum : unsigned {
    kDialogCaption = 1u << 0,
    kDialogSysMenu = 1u << 1,
    kDialogMinimizeBox = 1u << 2,
    kDialogCentred = 1u << 3,
    kDialogModalFrame = 1u << 4,
};

struct DialogLayout {
    int id;
    const char *caption;
    short cx, cy; // dialog units
    const char *fontName;
    short fontPoints;
    unsigned style;
    int menuId;                    // 0 without a menu
    const ControlLayout *controls; // in resource order, which is also the tab order
    int controlCount;
};

// Menu items, flat: a popup's items follow it up to its kMenuEndPopup entry.
enum : unsigned {
    kMenuPopup = 1u << 0,
    kMenuEndPopup = 1u << 1,
    kMenuSeparator = 1u << 2,
    kMenuGrayed = 1u << 3,
    kMenuChecked = 1u << 4,
    kMenuRightJustify = 1u << 5, // a popup at the right end of the menu bar
};

struct MenuItemLayout {
    int id; // 0 for popups, separators and ends
    const char *text;
    unsigned flags;
};

struct MenuLayout {
    int id;
    const MenuItemLayout *items;
    int itemCount;
};

struct FileFilterLayout {
    const char *name;
    const char *pattern;
};

struct OpenFileLayout {
    const char *title;
    const FileFilterLayout *filters; // the first is selected at start
    int filterCount;
    int maxPath; // characters of the chosen path
};

// nullptr for an unknown id.
const DialogLayout *findDialogLayout(int id);
const MenuLayout *findMenuLayout(int id);
const MenuItemLayout *findMenuItem(const MenuLayout &menu, int id);

extern const OpenFileLayout kTyFileOpenLayout;
