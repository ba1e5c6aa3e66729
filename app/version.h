#pragma once
// The program's version: project(VERSION) of the top-level CMakeLists.txt,
// the one place it is written (app/version.cpp.in is filled from it). The
// About box, every program's --version, the man pages and the package read it.
namespace wd {

const char *VersionString(); // "1.0.1"
int VersionMajor();
int VersionMinor();
int VersionPatch();

} // namespace wd
