"""Inputs a careless or hostile caller passes: each must fail with its reason, never load something else."""

import utilspolygon
import pytest

from conftest import binary_stl, cube_facets


def test_a_path_with_a_nul_byte_is_refused_not_cut_at_the_nul(tmp_path):
    # the system reads a name up to its first NUL: "cube.stl\0.bak" would load cube.stl
    real = tmp_path / "cube.stl"
    real.write_bytes(binary_stl(cube_facets()))
    assert len(utilspolygon.load(str(real))) == 12
    for path in (str(real) + "\0.bak", "\0"):
        with pytest.raises(utilspolygon.Error) as caught:
            utilspolygon.load(path)
        assert caught.value.code == "invalid_argument"
        assert "NUL byte" in str(caught.value)
