// DOS paths on the host: drive C: is the host's root, and names are found whatever their case.
#pragma once
#include <string>

// "C:\x\y" -> "/x/y"; a path without a drive keeps its place (relative stays relative).
std::string HostPathFromDos(const std::string& dosPath);

// The host's path `path` as DOS shows it: "/" -> "C:\", "/home/u" -> "C:\home\u".
std::string DosPathFromHost(const std::string& path);

enum class PathLookup { kFound, kNoFile, kNoDirectory };
// Replaces each component of `path` that does not exist as written by an entry of its directory
// that matches it case-insensitively. kNoFile: only the last component is missing.
PathLookup FindPathIgnoringCase(std::string& path);
