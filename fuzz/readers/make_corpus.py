#!/usr/bin/env python3
"""Writes the seed corpus of the readers fuzz target into fuzz/readers/corpus:
the shipped scenarios and the catalogue, a few expressions and calls, and
inputs at the readers' bounds: nesting near and past its limit, many
variables, large models whose blocks overlap on one board.
The first byte of each input picks the reader (see readers_target.cpp)."""
import json
import pathlib

here = pathlib.Path(__file__).resolve().parent
root = here.parent.parent
out = here / "corpus"
out.mkdir(exist_ok=True)
for old in out.iterdir():
    old.unlink()


def write(name, reader, text):
    (out / name).write_bytes(bytes([reader]) + text.encode())


for path in sorted((root / "examples").glob("*.json")):
    if path.name == "boards.json":
        write("catalogue_" + path.stem, 2, path.read_text())
    else:
        write("scenario_" + path.stem, 0, path.read_text())

expressions = {
    "numbers": "[1 -2.5e3 .5; 3i 1+2j NaN]",
    "text": "'it''s' ",
    "string": '"a\\tb"',
    "range": "0:0.5:2",
    "constructors": "zeros(2, 3, 'int16') + ones(2,3)",
    "classes": "uint8([300 -1 NaN 2.5])",
    "complex": "complex([1 2], [3 4]) .^ 2",
    "logical": "[true false; 1 0]",
    "nested": "[[1 2]; [3, 4]]'",
    "power_signs": "-2^-2 * (1 - -3) ./ [2 4]",
    "empty": "[]",
    "constants": "[pi eps Inf -Inf i j]",
    "functions": "[mod(-7, 3) rem(int8(-7), 3) max([1 NaN]) min(2, [1 3]) sum(ones(2))]",
    "linspace": "linspace(single(0), 1, 5)'",
}
for name, text in expressions.items():
    write("expr_" + name, 1, text)

for name, text in {"init": "init", "flag": "117", "fraction": "104.5",
                   "exponent": "1e3", "word": "flags"}.items():
    write("call_" + name, 3, text)

# The command line of quick: its words after "quick", each ended by a NUL.
for name, words in {
        "defaults": [],
        "set_and_var": ["--var", "chans=[1 2 3]", "--set", "4=chans'", "--set", "2=numel(chans)"],
        "indexing": ["--var", "chans=[1 2 3 4]", "--var", "m=[1 2; 3 4]", "--set",
                     "4=chans(2:end)", "--set", "5=[m(end, :) chans(logical([1 0 1 0]))]"],
        "board_calls": ["--board", "my_board/pci=4", "--set", "1='my_board/pci'",
                        "--calls", "init,117,102,107", "--keep-going"],
        "cmdline_arguments": ["--calls", "init,117,107", "--", "0.01", "''", "0", "[]", "1",
                              "0", "[]", "[]"],
        "host_settings": ["--no-generic-function", "--accept-run-time-params", "0",
                          "--accept-pairs", "2", "--read-budget", "1M", "--name", "b",
                          "--path", "m/b"],
}.items():
    write("quick_" + name, 4, "\0".join(words))

# At the bounds: nesting, many variables, large overlapping models.
write("bounds_nesting_at_limit", 0,
      '{"parameters": [], "x": ' + "[" * 999 + "]" * 999 + "}")
write("bounds_nesting_past_limit", 0, '{"parameters": ' + "[" * 1001 + "]" * 1001 + "}")
write("bounds_nesting_objects", 2, '{"a": ' * 600 + "1" + "}" * 600)
chain = {"v1": "1"}
for k in range(2, 300):
    chain[f"v{k}"] = f"v{k - 1}+1"
write("bounds_variable_chain", 0, json.dumps(
    {"variables": chain, "parameters": ["0.01", "'lab_board/pci'", "768", "[]", "v299", "0",
                                        "[]", "[]"]}, separators=(",", ":")))
model_vars = {"Ts": "0.01", "b": "'lab_board/pci'", "n": "300"}
blocks = [{"path": f"m/b{k}", "variables": {"first": str(1 + 100 * k)},
           "parameters": ["Ts", "b", "768", "[]", "first:n", "0", "[]", "[]"]}
          for k in range(3)]
write("bounds_overlapping_model", 0, json.dumps(
    {"variables": model_vars, "boards": {"lab_board/pci": {"OtherOutputs": "250"}},
     "blocks": blocks}, separators=(",", ":")))
write("bounds_quick_var_again", 4, "\0".join(
    ["--var", "x=1", "--var", "y=x*2", "--var", "x=y+x", "--set", "4=[x y]"]))
