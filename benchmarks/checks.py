"""Agreement tests between our result and a peer's on the small instance.

Each returns None when the two agree, else a short reason.
"""

from __future__ import annotations

import math

import numpy as np

from .cases import ADJOINT, SAMPLE, STAB_SAMPLE, STAB_TABLEAU, STATEVECTOR, STATEVECTOR_F32

# L2 distance of unit vectors after aligning the global phase.
STATE_TOL = {STATEVECTOR: 1e-9, STATEVECTOR_F32: 1e-4}
GRAD_TOL = 1e-8
# A basis state seen this often by one side and never by the other means the supports differ.
SUPPORT_COUNT = 20


def states(kind, ours, peer):
    ours, peer = np.asarray(ours, dtype=np.complex128), np.asarray(peer, dtype=np.complex128)
    if ours.shape != peer.shape:
        return f"state shapes differ: {ours.shape} vs {peer.shape}"
    overlap = np.vdot(peer, ours)
    phase = overlap / abs(overlap) if abs(overlap) > 0 else 1.0
    dist = float(np.linalg.norm(ours - phase * peer))
    if not dist <= STATE_TOL[kind]:
        return f"states differ: |ours - e^(ia) peer| = {dist:.3g} > {STATE_TOL[kind]:g}"
    return None


def distributions(ours, peer):
    """Same support and small total-variation distance between two shot histograms."""
    n_ours, n_peer = sum(ours.values()), sum(peer.values())
    if not n_ours or not n_peer:
        return "no shots"
    keys = set(ours) | set(peer)
    lonely = [k for k in keys if min(ours.get(k, 0), peer.get(k, 0)) == 0
              and max(ours.get(k, 0), peer.get(k, 0)) >= SUPPORT_COUNT]
    if lonely:
        return f"supports differ: {len(lonely)} outcome(s) seen >= {SUPPORT_COUNT} times by one side only"
    tvd = 0.5 * sum(abs(ours.get(k, 0) / n_ours - peer.get(k, 0) / n_peer) for k in keys)
    # The expected distance of two honest histograms is at most sqrt(K / (pi N)).
    tol = 2.0 * math.sqrt(len(keys) / (math.pi * min(n_ours, n_peer))) + 0.005
    if not tvd <= tol:
        return f"distributions differ: total variation {tvd:.4f} > {tol:.4f}"
    return None


def gradients(ours, peer):
    ours, peer = np.asarray(ours), np.asarray(peer)
    if ours.shape != peer.shape:
        return f"gradient counts differ: {ours.size} vs {peer.size}"
    diff = float(np.max(np.abs(ours - peer))) if ours.size else 0.0
    if not diff <= GRAD_TOL:
        return f"gradients differ by {diff:.3g} > {GRAD_TOL:g}"
    return None


def tableaux(ours, peer):
    for label, a, b in zip("xzr", ours, peer):
        if a.shape != b.shape:
            return f"tableau {label} shapes differ: {a.shape} vs {b.shape}"
        if not np.array_equal(a, b):
            return f"tableau {label} differs in {int(np.count_nonzero(a != b))} entries"
    return None


def compare(kind, ours, peer):
    if kind in STATE_TOL:
        return states(kind, ours, peer)
    if kind in (SAMPLE, STAB_SAMPLE):
        return distributions(ours, peer)
    if kind == ADJOINT:
        return gradients(ours, peer)
    if kind == STAB_TABLEAU:
        return tableaux(ours, peer)
    raise ValueError(kind)
