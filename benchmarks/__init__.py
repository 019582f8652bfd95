"""Side-by-side timings of our engines and peer libraries on the same circuits.

Run `python -m benchmarks` from the repository root (or `make bench`); see
`python -m benchmarks --help`.
"""
