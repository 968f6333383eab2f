// The Windows headers as this layer uses them. The ports declare members named CreateDirectory, DeleteFile,
// MessageBox, CopyFile and MoveFile; the headers' A/W macros of those names would rename them, so they go.
#pragma once

#include <windows.h>

#undef CreateDirectory
#undef DeleteFile
#undef MessageBox
#undef CopyFile
#undef MoveFile
