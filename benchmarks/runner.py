"""python -m benchmarks: check every peer against ours, then time both."""

from __future__ import annotations

import argparse
import gc
import os
import statistics
import sys
import time
from pathlib import Path

RESULTS = Path(__file__).resolve().parent / "results"


def parse_args(argv):
    p = argparse.ArgumentParser(prog="python -m benchmarks", description=__doc__)
    p.add_argument("--cases", default="", help="comma-separated case names (default: all)")
    p.add_argument("--quick", action="store_true",
                   help="small instances, one untimed-quality run each; the checks still run")
    p.add_argument("--no-write", action="store_true", help="do not write latest.json / latest.png")
    p.add_argument("--runs", type=int, default=5, help="timed runs per engine (at least 5 unless --quick)")
    p.add_argument("--threads", type=int, default=int(os.environ.get("OMP_NUM_THREADS") or 2),
                   help="threads for every engine (default: OMP_NUM_THREADS, else 2)")
    p.add_argument("--out", type=Path, default=RESULTS, help="directory for latest.json and latest.png")
    args = p.parse_args(argv)
    if args.threads < 1:
        p.error("--threads must be at least 1")
    if not args.quick and args.runs < 5:
        p.error("--runs must be at least 5 (use --quick for a single run)")
    return args


def progress(text):
    print(text, file=sys.stderr, flush=True)


def time_calls(calls, warmup, runs):
    """Interleaved timing so that drift on a shared machine hits every engine alike."""
    for _ in range(warmup):
        for fn in calls.values():
            fn()
    times = {key: [] for key in calls}
    for _ in range(runs):
        for key, fn in calls.items():
            gc.collect()
            gc.disable()
            try:
                start = time.perf_counter()
                result = fn()
                times[key].append(time.perf_counter() - start)
            finally:
                gc.enable()
            del result
    return {key: {"median": statistics.median(t), "min": min(t), "max": max(t), "runs": len(t)}
            for key, t in times.items()}


def error_text(exc):
    return f"{type(exc).__name__}: {exc}".splitlines()[0][:300]


def run_case(case, args, engines, compare):
    """Rows for one case: one per peer (one with peer None when the case has none)."""
    ours = engines.OURS
    rows = {p: dict(case=case.name, peer=p, status="", detail="", ours=None, peer_stats=None, ratio=None,
                    checked=False) for p in (case.peers or (None,))}

    def mark(peer, status, detail=""):
        rows[peer].update(status=status, detail=detail)

    def end_case(status, detail, only=lambda row: True):
        """Marks every row (that `only` accepts) and ends the case; detail may depend on the peer."""
        for p, row in rows.items():
            if only(row):
                mark(p, status, detail(p) if callable(detail) else detail)
        return list(rows.values())

    reason = ours.not_yet_available(case.kind)
    if reason:
        def not_yet(p):
            missing = engines.PEERS[p].missing() if p else None
            return reason + (f"; peer {missing}" if missing else "")
        return end_case("not yet", not_yet)

    small = case.workload("small")
    progress(f"{case.name}: checking on the small instance ({small.circuit.n} qubits)")
    try:
        ours_small = ours.prepare(small, args.threads)
        reference = ours_small.canonical(ours_small.run())
    except Exception as exc:
        return end_case("error", "ours: " + error_text(exc))

    prepared_small = {}
    for p in rows:
        if p is None:
            continue
        engine = engines.PEERS[p]
        missing = engine.missing()
        if missing:
            mark(p, "missing", missing)
            continue
        try:
            prep = engine.prepare(small, args.threads)
            disagreement = compare(case.kind, reference, prep.canonical(prep.run()))
        except Exception as exc:
            mark(p, "error", error_text(exc))
            continue
        if disagreement:
            mark(p, "FAILED", disagreement)
            continue
        rows[p]["checked"] = True
        mark(p, "ok")
        prepared_small[p] = prep

    if args.quick:
        workload, calls = small, {"ours": ours_small.run, **{p: prep.run for p, prep in prepared_small.items()}}
    else:
        workload = case.workload("full")
        progress(f"{case.name}: building {workload.circuit.n} qubits, {len(workload.circuit.gates)} gates")
        calls = {}
        try:
            calls["ours"] = ours.prepare(workload, args.threads).run
        except Exception as exc:
            return end_case("error", "ours: " + error_text(exc))
        for p in prepared_small:
            try:
                calls[p] = engines.PEERS[p].prepare(workload, args.threads).run
            except Exception as exc:
                mark(p, "error", error_text(exc))
    del prepared_small, ours_small

    warmup, runs = (0, 1) if args.quick else (1, args.runs)
    progress(f"{case.name}: timing {', '.join(calls)} ({warmup} warm-up, {runs} run(s) each)")
    try:
        stats = time_calls(calls, warmup, runs)
    except Exception as exc:
        return end_case("error", "timing: " + error_text(exc), only=lambda row: row["status"] in ("ok", ""))
    for p, row in rows.items():
        row["ours"] = stats["ours"]
        if p in stats:
            row["peer_stats"] = stats[p]
            row["ratio"] = stats[p]["median"] / stats["ours"]["median"]
        elif p is None:
            row["status"] = "no peer"
    return list(rows.values())


def main(argv=None):
    args = parse_args(argv)
    # Before anything loads an OpenMP runtime: ours and lightning read it at start-up.
    os.environ["OMP_NUM_THREADS"] = str(args.threads)

    from . import engines, report
    from .cases import CASES
    from .checks import compare

    names = [c.strip() for c in args.cases.split(",") if c.strip()] or list(CASES)
    unknown = [c for c in names if c not in CASES]
    if unknown:
        print(f"unknown case(s): {', '.join(unknown)}; known: {', '.join(CASES)}", file=sys.stderr)
        return 2

    thread_options = {"OMP_NUM_THREADS": str(args.threads),
                      "ours": engines.OURS.threads_note.format(t=args.threads),
                      **{p: e.threads_note.format(t=args.threads) for p, e in engines.PEERS.items()}}
    machine = report.machine_info(thread_options)
    commit = report.git_commit()

    rows = []
    for name in names:
        gc.collect()
        rows += run_case(CASES[name], args, engines, compare)

    print(f"commit   {commit or 'unknown'}")
    print(f"machine  {machine['cpu']}, {machine['cores']} cores, {machine['memory_gib']} GiB, "
          f"Python {machine['python']}")
    print("versions " + ", ".join(f"{k} {v}" for k, v in machine["libraries"].items() if v))
    print(f"threads  {args.threads} for every engine" + (" (quick mode: small instances, one run, "
                                                          "not a measurement)" if args.quick else ""))
    for key, note in thread_options.items():
        if key != "OMP_NUM_THREADS":
            print(f"         {key}: {note}")
    print()
    print(report.table(rows))
    notes = [f"  {r['case']} / {r['peer'] or '-'}: {r['detail']}" for r in rows if r["detail"]]
    if notes:
        print("\nnotes:")
        print("\n".join(notes))
    print("\npeer/ours above 1 means ours is faster; times are medians of the simulation call alone.")

    if not args.no_write:
        document = report.json_document(machine, commit, args.threads, rows)
        report.write_json(args.out / "latest.json", document)
        short = (commit or "unknown")[:12] + ("-dirty" if commit and commit.endswith("-dirty") else "")
        title = f"{machine['cpu']}, {args.threads} threads, commit {short}"
        problem = report.write_chart(args.out / "latest.png", rows, title)
        print(f"wrote {args.out / 'latest.json'}" + (f"; {problem}" if problem else f" and {args.out / 'latest.png'}"))

    return 1 if any(r["status"] in ("FAILED", "error") for r in rows) else 0
