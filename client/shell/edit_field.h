// One edit control: the log pane, the status line and the two text fields of the window.
#pragma once

#include "ui.h"

// Longest text one setText or appendText formats; longer ones are cut.
constexpr int kMaxFieldFormat = 1023;
// Past this many characters the log pane drops its oldest text before each append...
constexpr int kLogPaneHighWater = 25000;
// ...the characters from index 1 up to this index (the very first one stays).
constexpr int kLogPaneDropEnd = 5000;

class EditField {
public:
    EditField() = default;
    explicit EditField(UiWindow control) : control_(control) {}

    UiWindow control() const { return control_; }

    // Formats at most kMaxFieldFormat characters and makes them the whole text. A null
    // format does nothing.
    void setText(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // Formats at most kMaxFieldFormat characters and adds them at the end.
    void appendText(const char *format, ...) __attribute__((format(printf, 2, 3)));

    // The same with a finished text, shown exactly as given and never cut.
    void setFinishedText(const char *text);
    void appendFinishedText(const char *text);

private:
    UiWindow control_ = nullptr;
};
