/*
 * Writes text into an edit control, either replacing its content or adding at its end. The
 * formatting methods print into a fixed buffer, which cuts the result at kMaxFieldFormat
 * characters, and pass it to the finished-text methods, which take it as it stands. A null format
 * or text changes nothing.
 */
#include "edit_field.h"

#include <cstdarg>
#include <cstdio>

namespace {

__attribute__((format(printf, 2, 0))) void formatInto(char (&text)[kMaxFieldFormat + 1], const char *format,
                                                      va_list args)
{
    // A negative result means that formatting failed and the buffer's content cannot be relied on.
    if (std::vsnprintf(text, sizeof text, format, args) < 0)
        text[0] = '\0';
}

} // namespace

void EditField::setText(const char *format, ...)
{
    if (format == nullptr)
        return;
    char text[kMaxFieldFormat + 1];
    va_list args;
    va_start(args, format);
    formatInto(text, format, args);
    va_end(args);
    setFinishedText(text);
}

void EditField::appendText(const char *format, ...)
{
    if (format == nullptr)
        return;
    char text[kMaxFieldFormat + 1];
    va_list args;
    va_start(args, format);
    formatInto(text, format, args);
    va_end(args);
    appendFinishedText(text);
}

void EditField::setFinishedText(const char *text)
{
    if (text != nullptr)
        uiSetText(control_, text);
}

void EditField::appendFinishedText(const char *text)
{
    if (text == nullptr)
        return;
    int length = uiGetTextLength(control_);
    if (length > kLogPaneHighWater) {
        uiEditSetSelection(control_, 1, kLogPaneDropEnd);
        uiEditReplaceSelection(control_, "");
        // The drop has shortened the text, so the old length no longer marks its end.
        length = uiGetTextLength(control_);
    }
    // An empty selection at the end turns the replacement into an insertion.
    uiEditSetSelection(control_, length, length);
    uiEditReplaceSelection(control_, text);
}
