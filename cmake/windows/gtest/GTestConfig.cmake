# GoogleTest for the Windows build: the targets come from Debian's sources (setup.cmake).
set(GTest_FOUND TRUE)
