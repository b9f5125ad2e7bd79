#!/usr/bin/env python3
"""Evaluates one design and prints the objective and the 68 normalised
constraint values exactly as examples/eval.c does (same arguments, same
text), loading the library with ctypes from the standard library only.

    eval.py [--library PATH] [D | x1 ... x124]

The library is PATH, else $KRIGEVAL_LIBRARY, else build/libkrigeval.so of
the source tree this script sits in.
"""
import ctypes
import math
import os
import sys

N_DESIGN = 124
N_CONSTR = 68


def load(path):
    lib = ctypes.CDLL(path)
    dptr = ctypes.POINTER(ctypes.c_double)
    lib.func_and_constr_.argtypes = [dptr, dptr]
    lib.func_and_constr_.restype = ctypes.c_double
    return lib


def c17g(v):
    """The text C's printf("%.17g", v) gives (C writes the sign of a NaN)."""
    if math.isnan(v):
        return "-nan" if math.copysign(1.0, v) < 0 else "nan"
    return "%.17g" % v


def parse(arg):
    # strtod's reading: the whole argument is one number, no padding or
    # digit separators.
    if arg != arg.strip() or "_" in arg:
        raise ValueError(arg)
    return float(arg)


def main(argv):
    prog, args = argv[0], argv[1:]
    library = os.environ.get("KRIGEVAL_LIBRARY") or os.path.join(
        os.path.dirname(os.path.abspath(__file__)), os.pardir, "build", "libkrigeval.so")
    if args and args[0].startswith("--library"):
        if args[0] == "--library" and len(args) > 1:
            library, args = args[1], args[2:]
        elif args[0].startswith("--library="):
            library, args = args[0][len("--library="):], args[1:]
    if len(args) not in (0, 1, N_DESIGN):
        sys.stderr.write("usage: %s [--library PATH] [D | x1 ... x124]\n" % prog)
        return 2
    texts = ["0.5"] * N_DESIGN if not args else (args * N_DESIGN if len(args) == 1 else args)
    x = (ctypes.c_double * N_DESIGN)()
    for i, text in enumerate(texts):
        try:
            x[i] = parse(text)
        except ValueError:
            sys.stderr.write("%s: not a number: %s\n" % (prog, text))
            return 2
    g = (ctypes.c_double * N_CONSTR)()
    f = load(library).func_and_constr_(x, g)
    out = ["f %s\n" % c17g(f)]
    out += ["g%d %s\n" % (k + 1, c17g(g[k])) for k in range(N_CONSTR)]
    sys.stdout.write("".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
