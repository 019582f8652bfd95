"""zorlith: quantum circuits, simulators and compilers on a native core."""
