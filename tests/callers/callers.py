#!/usr/bin/env python3
"""Checks the library's callers against the C example, examples/eval.c.

  callers.py examples  --reference C_EXAMPLE -- CALLER...
      the caller (C++, Fortran or Python example) prints the C example's
      text, to the byte, and exits as it does, for a table of designs;
  callers.py consumer  --mode package|pkg-config --build-dir BUILD
                       --source CONSUMER_DIR --header HEADER --cmake CMAKE
                       --generator GEN --cc CC --reference C_EXAMPLE
      installs BUILD into a fresh temporary prefix, configures, builds and
      runs the consumer project against it (and, with pkg-config, a plain
      compiler command line), comparing with the C example;
  callers.py optimise  --optimiser EXE --maxeval N --reference C_EXAMPLE
      runs the optimiser and checks what it reports against a fresh
      evaluation of the point it reports.
"""
import argparse
import glob
import os
import random
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile

N_DESIGN = 124
N_CONSTR = 68

failures = []


def check(ok, message):
    if not ok:
        failures.append(message)
        print("FAIL: " + message)
    return ok


def run(cmd, env=None, cwd=None):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, cwd=cwd,
                       timeout=600)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def run_ok(cmd, env=None, cwd=None):
    rc, out, err = run(cmd, env, cwd)
    if rc != 0:
        sys.stdout.write(out + err)
        raise SystemExit("command failed (%d): %s" % (rc, " ".join(map(shlex.quote, cmd))))
    return out


def full(values):
    return ["%.17g" % v for v in values]


def near_zero_objective(reference):
    """A value D whose design (every value D) has an objective of about 3e-6:
    the objective is linear, so two evaluations place it."""
    f0, _ = parse_eval(run_ok([reference, "0"]))
    f1, _ = parse_eval(run_ok([reference, "1"]))
    return "%.17g" % ((3e-6 - f0) / (f1 - f0))


def designs(reference):
    """(name, arguments, exit status the C example gives)."""
    rng = random.Random(124068)
    inside = [rng.random() for _ in range(N_DESIGN)]
    # Short decimals read back to doubles that are not the nearest to a
    # 17-digit text: each caller must parse them as strtod does.
    decimals = ["%.3f" % rng.random() for _ in range(N_DESIGN)]
    outside = [rng.uniform(-1.5, 2.5) for _ in range(N_DESIGN)]
    return [
        ("centre (no argument)", [], 0),
        ("every value 0", ["0"], 0),
        ("every value 1", ["1"], 0),
        ("every value 0.5 given once", ["0.5"], 0),
        ("random design in [0,1], 17 digits", full(inside), 0),
        ("random design in [0,1], 3 decimals", decimals, 0),
        ("random design in [-1.5,2.5]", full(outside), 0),
        ("every value 2", ["2"], 0),
        ("every value -0.75", ["-0.75"], 0),
        # Objectives printed with a one-digit exponent, as 17 digits without
        # a point, and with a two-digit exponent.
        ("objective near zero", [near_zero_objective(reference)], 0),
        ("every value 1e14", ["1e14"], 0),
        ("every value 1e15", ["1e15"], 0),
        # Outputs with three-digit exponents and infinities.
        ("every value 1e300", ["1e300"], 0),
        ("every value -1e300", ["-1e300"], 0),
        # NaN outputs, with the sign C writes.
        ("every value nan", ["nan"], 0),
        ("every value -nan", ["-nan"], 0),
        ("two arguments", ["0.5", "0.5"], 2),
        ("123 arguments", ["0.5"] * (N_DESIGN - 1), 2),
        ("not a number", ["abc"], 2),
        ("number with trailing text", ["0.5x"], 2),
        ("one bad value of 124", full(inside[:-1]) + ["0.5,0.5"], 2),
    ]


def bits(v):
    return struct.pack("<d", v)


def parse_eval(text):
    """f and the 68 g values of an example's output."""
    lines = text.splitlines()
    if len(lines) != 1 + N_CONSTR or not lines[0].startswith("f "):
        raise SystemExit("unexpected example output:\n" + text)
    f = float(lines[0][2:])
    g = []
    for k, line in enumerate(lines[1:]):
        label, value = line.split(" ")
        if label != "g%d" % (k + 1):
            raise SystemExit("unexpected example output line: " + line)
        g.append(float(value))
    return f, g


# examples -----------------------------------------------------------------

def cmd_examples(opts):
    for name, args, status in designs(opts.reference):
        ref_rc, ref_out, _ = run([opts.reference] + args)
        if not check(ref_rc == status, "%s: C example exits %d, expected %d" % (name, ref_rc, status)):
            continue
        rc, out, err = run(opts.caller + args)
        check(rc == ref_rc, "%s: exit status %d, C example %d (%s)" % (name, rc, ref_rc, err.strip()))
        if out != ref_out:
            for a, b in zip(out.splitlines() + [""] * 70, ref_out.splitlines()):
                if a != b:
                    print("  got  %r\n  want %r" % (a, b))
                    break
        check(out == ref_out, "%s: output differs from the C example's" % name)
        if status != 0:
            check(out == "" and err != "", "%s: a rejected call prints its reason on stderr only" % name)


# consumer -----------------------------------------------------------------

def installed_library(exe, env, libdir):
    """The libkrigeval.so the dynamic loader picks for exe."""
    out = run_ok(["ldd", exe], env=env)
    for line in out.splitlines():
        parts = line.split()
        if parts and parts[0].startswith("libkrigeval.so") and len(parts) >= 3 and parts[1] == "=>":
            return os.path.realpath(parts[2])
    return None


def compare_runs(label, exe, reference, env):
    for name, args, status in designs(reference):
        if status != 0:
            continue
        ref = run_ok([reference] + args)
        rc, out, err = run([exe] + args, env=env)
        check(rc == 0 and out == ref, "%s, %s: output differs from the C example's %s" % (label, name, err))


def cmd_consumer(opts):
    top = tempfile.mkdtemp(prefix="krigeval-consumer-")
    try:
        prefix = os.path.join(top, "prefix")
        run_ok([opts.cmake, "--install", opts.build_dir, "--prefix", prefix])

        header = os.path.join(prefix, "include", "krigeval.h")
        libs = glob.glob(os.path.join(prefix, "lib*", "**", "libkrigeval.so"), recursive=True)
        configs = glob.glob(os.path.join(prefix, "lib*", "**", "cmake", "krigeval", "krigevalConfig.cmake"),
                            recursive=True)
        pcs = glob.glob(os.path.join(prefix, "lib*", "**", "pkgconfig", "krigeval.pc"), recursive=True)
        check(os.path.isfile(header), "installed header include/krigeval.h missing")
        if os.path.isfile(header):
            with open(header, "rb") as a, open(opts.header, "rb") as b:
                check(a.read() == b.read(), "installed header differs from the source tree's")
        if not (check(len(libs) == 1, "installed library: %s" % libs)
                and check(len(configs) == 1, "installed CMake package: %s" % configs)
                and check(len(pcs) == 1, "installed krigeval.pc: %s" % pcs)):
            return
        libdir = os.path.dirname(libs[0])
        env = dict(os.environ)
        # Only the temporary prefix may provide krigeval.
        env.pop("LD_LIBRARY_PATH", None)
        env.pop("CMAKE_PREFIX_PATH", None)
        env["PKG_CONFIG_PATH"] = os.path.dirname(pcs[0])

        configure = [opts.cmake, "-S", opts.source, "-B", os.path.join(top, "build"),
                     "-G", opts.generator, "-DCMAKE_C_COMPILER=" + opts.cc,
                     "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF", "-DKRIGEVAL_FIND=" + opts.mode]
        if opts.mode == "package":
            configure.append("-DCMAKE_PREFIX_PATH=" + prefix)
        print(run_ok(configure, env=env))
        run_ok([opts.cmake, "--build", os.path.join(top, "build")], env=env)
        exe = os.path.join(top, "build", "consumer")
        lib = installed_library(exe, env, libdir)
        check(lib == os.path.realpath(libs[0]),
              "consumer (%s) loads %s, not the installed %s" % (opts.mode, lib, libs[0]))
        compare_runs("consumer (%s)" % opts.mode, exe, opts.reference, env)

        if opts.mode == "pkg-config":
            # The plain command line: cc prog.c $(pkg-config --cflags --libs krigeval).
            flags = run_ok(["pkg-config", "--cflags", "--libs", "krigeval"], env=env).split()
            check("-I" + os.path.join(prefix, "include") in flags, "pkg-config --cflags: %s" % flags)
            check("-L" + libdir in flags and "-lkrigeval" in flags, "pkg-config --libs: %s" % flags)
            plain = os.path.join(top, "plain")
            run_ok([opts.cc, "-o", plain, os.path.join(opts.source, "consumer.c")] + flags, env=env)
            libdir_pc = run_ok(["pkg-config", "--variable=libdir", "krigeval"], env=env).strip()
            run_env = dict(env, LD_LIBRARY_PATH=libdir_pc)
            lib = installed_library(plain, run_env, libdir)
            check(lib == os.path.realpath(libs[0]), "plain build loads %s, not %s" % (lib, libs[0]))
            compare_runs("plain pkg-config build", plain, opts.reference, run_env)
    finally:
        shutil.rmtree(top, ignore_errors=True)


# optimise -----------------------------------------------------------------

def better(fa, ga, fb, gb):
    """The optimiser's ranking: feasible first, then objective or violation."""
    if (ga <= 0) != (gb <= 0):
        return ga <= 0
    return fa < fb if ga <= 0 else ga < gb


def cmd_optimise(opts):
    rc, out, err = run([opts.optimiser, str(opts.maxeval)])
    sys.stdout.write(out[:2000] + err)
    if not check(rc == 0, "optimiser exits %d" % rc):
        return
    fields = {}
    for line in out.splitlines():
        key, _, rest = line.partition(" ")
        fields[key] = rest
    for key in ("evaluations", "status", "feasible", "f", "maxg", "x", "design"):
        if not check(key in fields, "optimiser output lacks '%s'" % key):
            return

    n = int(fields["evaluations"])
    check(0 < n <= opts.maxeval,
          "%d library calls for at most %d points: one call per point expected" % (n, opts.maxeval))
    x_text = fields["x"].split()
    check(len(x_text) == N_DESIGN and len(fields["design"].split()) == N_DESIGN,
          "the point and its design need %d values each" % N_DESIGN)
    x = [float(v) for v in x_text]
    check(all(0.0 <= v <= 1.0 for v in x), "the point leaves the box [0,1]^124")

    # A fresh evaluation of the reported point, read back exactly from %.17g.
    f, g = parse_eval(run_ok([opts.reference] + x_text))
    maxg = max(g)
    f_rep, maxg_rep = float(fields["f"]), float(fields["maxg"])
    check(bits(f) == bits(f_rep), "reported objective %r, fresh evaluation %r" % (f_rep, f))
    check(bits(maxg) == bits(maxg_rep), "reported max constraint %r, fresh evaluation %r" % (maxg_rep, maxg))
    check(fields["feasible"] == ("yes" if maxg <= 0 else "no"), "feasible flag wrong for maxg %r" % maxg)

    # The centre is where the run starts, so the best point seen must beat it.
    f_c, g_c = parse_eval(run_ok([opts.reference]))
    check(better(f, maxg, f_c, max(g_c)),
          "best point (f %r, maxg %r) is no better than the centre (f %r, maxg %r)"
          % (f, maxg, f_c, max(g_c)))


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="command", required=True)
    e = sub.add_parser("examples")
    e.add_argument("--reference", required=True)
    e.add_argument("caller", nargs="+")
    c = sub.add_parser("consumer")
    for name in ("--mode", "--build-dir", "--source", "--header", "--cmake", "--generator", "--cc",
                 "--reference"):
        c.add_argument(name, required=True)
    o = sub.add_parser("optimise")
    o.add_argument("--optimiser", required=True)
    o.add_argument("--maxeval", type=int, required=True)
    o.add_argument("--reference", required=True)
    opts = ap.parse_args()
    {"examples": cmd_examples, "consumer": cmd_consumer, "optimise": cmd_optimise}[opts.command](opts)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
