"""kavrilo.units: user positions and rates over microsteps, the server's conversions (the stage
profiles' own underneath)."""
from __future__ import annotations

import math

import pytest

from kavrilo.units import Scale


@pytest.mark.parametrize("scale, steps, dial, position", [
    (Scale(), 2500, 2500.0, 2500.0),
    (Scale(10.0, -1, 5.0), 2500, 250.0, -245.0),
    (Scale(3200.0, 1, 0.0), 6400, 2.0, 2.0),
    (Scale(3200.0, -1, 10.0), -1600, -0.5, 10.5),
])
def test_positions_convert_both_ways(scale, steps, dial, position):
    assert (scale.dial(steps), scale.position(steps)) == (dial, position)
    assert scale.steps(position) == steps and scale.dial_steps(dial) == steps


def test_offset_for_makes_a_count_read_as_the_position_given():
    scale = Scale(100.0, -1, 0.0)
    moved = Scale(100.0, -1, scale.offset_for(3.5, 250))
    assert moved.position(250) == 3.5


def test_rates_scale_by_the_size_of_step_per_unit_only():
    for scale in (Scale(4.0), Scale(4.0, -1, 99.0)):
        assert (scale.rate(2000), scale.hz(500.0), scale.hz(0.3)) == (500.0, 2000, 1)


def test_a_range_comes_out_lowest_first():
    assert Scale(10.0, -1, 5.0).position_range(-100, 100) == (-5.0, 15.0)


@pytest.mark.parametrize("fields", [{"step_per_unit": 0.0}, {"step_per_unit": -4.0}, {"step_per_unit": math.inf},
                                    {"sign": 0},
                                    {"sign": 2}, {"offset": math.nan}])
def test_a_scale_that_cannot_convert_is_refused(fields):
    with pytest.raises(ValueError):
        Scale(**fields)


@pytest.mark.parametrize("position", [math.nan, math.inf, 2.0 ** 23])
def test_a_position_that_is_no_number_or_beyond_the_register_is_refused(position):
    with pytest.raises(ValueError):
        Scale().steps(position)
