import ctypes

import pytest

_libc = ctypes.CDLL(None)


@pytest.fixture
def printed(capfd):
    """What reached the process's stdout and stderr, C stdio buffers included."""

    def read():
        _libc.fflush(None)
        out, err = capfd.readouterr()
        return out + err

    read()
    return read
