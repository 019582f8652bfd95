"""Exceptions shared by the zorlith package and its native core."""


class MethodError(RuntimeError):
    """An operation that the chosen state kind or method does not support."""
