"""find_planes(): plane numbers per triangle and the ranked table."""

import numpy as np
import pytest

import utilspolygon
from conftest import binary_stl, cube_facets


def test_numbers_and_table_of_a_cube(cube_stl):
    mesh = utilspolygon.load(cube_stl)
    planes = utilspolygon.find_planes(mesh, max_planes=10)
    numbers, table = planes  # unpacks as (numbers, table)
    assert (numbers.shape, numbers.dtype) == ((12,), np.int32)
    assert planes.group_count == 6 and len(table) == 6
    # each face of the cube is one group of two facets, numbered 1..6 by area, largest first
    assert sorted(numbers.tolist()) == sorted(list(range(1, 7)) * 2)
    assert [g.plane for g in table] == list(range(1, 7))
    areas = [g.area for g in table]
    # Heron's formula in single precision: 6 comes out as 5.9999976
    assert areas == sorted(areas, reverse=True) and np.allclose(areas, [12, 12, 8, 8, 6, 6], rtol=1e-6)
    for g in table:
        assert g.facets == int(np.count_nonzero(numbers == g.plane))
        assert sorted(abs(c) for c in g.normal) == [0.0, 0.0, 1.0]
    assert np.isclose(planes.model_area, 52.0, rtol=1e-6) and abs(sum(g.share for g in table) - 1.0) < 1e-6


@pytest.mark.parametrize("max_planes,numbered", [(0, 0), (2, 2), (-1, 6), (10, 6)])
def test_the_limit_numbers_the_largest_groups(cube_stl, max_planes, numbered):
    planes = utilspolygon.find_planes(utilspolygon.load(cube_stl), max_planes=max_planes)
    assert len(planes.table) == numbered and planes.group_count == 6
    assert int(planes.numbers.max(initial=0)) == numbered
    assert np.count_nonzero(planes.numbers) == 2 * numbered


def test_an_empty_model_has_no_planes():
    planes = utilspolygon.find_planes(utilspolygon.load(binary_stl([])))
    assert planes.numbers.shape == (0,) and planes.table == [] and planes.group_count == 0


def test_degenerate_facets_count_with_no_area():
    facets = cube_facets()[:2] + [((0, 0, 0), (1, 1, 1), (2, 2, 2))]
    planes = utilspolygon.find_planes(utilspolygon.load(binary_stl(facets)))
    assert planes.numbers[2] == 0 and len(planes.table) == 1


def test_an_array_in_the_record_layout_gives_what_the_mesh_gives(cube_stl):
    mesh = utilspolygon.load(cube_stl)
    from_mesh = utilspolygon.find_planes(mesh)
    copy = mesh.triangles.copy()
    copy[:, 0, :] = 7.0  # stored normals are never read: the finder recomputes them
    from_array = utilspolygon.find_planes(copy)
    assert np.array_equal(from_array.numbers, from_mesh.numbers)
    assert [(g.plane, g.facets, g.area, g.normal) for g in from_array.table] == \
           [(g.plane, g.facets, g.area, g.normal) for g in from_mesh.table]
    for wrong in (copy.astype(np.float64), copy.reshape(-1, 12), "mesh"):
        with pytest.raises(TypeError):
            utilspolygon.find_planes(wrong)


def test_plane_numbers_are_a_read_only_view_that_outlives_the_result(cube_stl):
    planes = utilspolygon.find_planes(utilspolygon.load(cube_stl))
    numbers = planes.numbers
    assert not numbers.flags.writeable and not numbers.flags.owndata
    kept = numbers.copy()
    del planes
    assert np.array_equal(numbers, kept)
