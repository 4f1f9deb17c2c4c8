// The Process File job: split a .ty file on disk into name.ty.m2v, .m2a and .txt.
#pragma once

class LogSink;
struct SplitOutputs;

// Always returns 0; problems are reported through the sink. outputs, when given, learns
// what the split made.
int processLocalFile(const char *path, LogSink *sink, SplitOutputs *outputs = nullptr);
