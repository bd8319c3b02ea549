# Desktop tests: see desktop.cmake.
