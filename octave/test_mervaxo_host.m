## The block's whole life played in Octave by the host bench's Octave side
## (mervaxo_host), with Octave's arrays and Octave's lumbrec.

%!function [t, text] = play (name)
%!  [t, text] = mervaxo_host (fullfile (getenv ("MERVAXO_EXAMPLES"), name));
%!endfunction

%!test
%! t = play ("pass.json");
%! ## Every call has the same fields, so the calls are one structure array.
%! assert (isstruct (t.calls));
%! assert (numel (t.calls), 8);
%! for k = 1:numel (t.calls)
%!   assert (isempty (t.calls(k).error), sprintf ("call %d: %s", k, t.calls(k).error));
%! endfor
%! assert (t.calls(1).call, "init");
%! assert (t.calls(1).sizes([4 7 8 20 24 32]), [1; 1; 8; 5200229; 12314; 6]);
%! assert (t.calls(4).run_time_params(1).name, "Channels");
%! assert (t.calls(4).run_time_params(1).data, [0; 1; 2]);
%! assert (t.block.tunable', [0 0 0 0 1 1 1 1]);
%! assert (t.block.sample_time', [0.01 0]);
%! assert (t.version, 1);
%! assert (t.result.status, 0);
%! assert (isempty (t.result.first_error));

%!test
%! [t, text] = play ("channel_out_of_range.json");
%! errors = {t.calls(! cellfun (@isempty, {t.calls.error})).error};
%! assert (errors, {'Other Output channels must be between 1 and 8 for board "lab board pci"'});
%! assert (t.result.status, 1);
%! assert (t.result.first_error.index, 3);
%! assert (t.result.first_error.call, 117);
%! ## The second result is the same trace as JSON text.
%! assert (jsondecode (text).result, t.result);

%!test
%! t = play ("unknown_board.json");
%! assert (t.result.first_error.error,
%!         "lumbrec: unknown board 'ghost_board/pci' (did you mean 'lab_board/pci'?)");

## [] for an optional argument is its default.
%!test
%! name = fullfile (getenv ("MERVAXO_EXAMPLES"), "channel_out_of_range.json");
%! boards = fullfile (getenv ("MERVAXO_EXAMPLES"), "boards.json");
%! expected = mervaxo_host (name).result;
%! for args = {{[]}, {[], []}, {[], boards}}
%!   assert (mervaxo_host (name, args{1}{:}).result, expected);
%! endfor
%!error <MODULE must be text, or \[\] for the default> mervaxo_host (fullfile (getenv ("MERVAXO_EXAMPLES"), "pass.json"), 3)
%!error <CATALOGUE must be text, or \[\] for the default> mervaxo_host (fullfile (getenv ("MERVAXO_EXAMPLES"), "pass.json"), [], {})

## A tune's keys are the parameters' names; the JSON text keeps the index.
%!test
%! [t, text] = play ("tuning.json");
%! assert (t.calls(6).tune, struct ("Channels", "[3 2 1]", "InitialValue", "5", "OptParam", "[7 8]"));
%! assert (isempty (t.calls(5).tune));
%! assert (jsondecode (text).calls{6}.tune.x4, "[3 2 1]");
%!test
%! t = play ("hostile_host.json");
%! tuned = t.calls(! cellfun (@isempty, {t.calls.tune}));
%! assert (fieldnames (tuned(1).tune), {"Channels"});

## What the command-line call checks, and that it checks no board.
%!test
%! text = evalc ("help mervaxo");
%! assert (! isempty (strfind (text, "no board check")));
%! s = mervaxo ([], [], [], 0, 0.01, 'no_such_board/pci', 768, [], [1 99], 0, [], [1 2 3]);
%! assert (s(4), 1);

%!test
%! assert (! isempty (regexp (mervaxo_host ("--version"), '^mervaxo_host \d+\.\d+\.\d+$', "once")));
%!error <mervaxo_host: .*no_such\.json: cannot read the scenario> mervaxo_host ("no_such.json")
%!error <usage: \[trace, json\] = mervaxo_host> mervaxo_host ()

## A module is a file that exports mexFunction and is not the bench: the
## empty name would open Octave itself, and the bench played as its own
## module would recurse until Octave fell.
%!test
%! pass = fullfile (getenv ("MERVAXO_EXAMPLES"), "pass.json");
%! bench = fullfile (fileparts (which ("mervaxo_host")), "mervaxo_host.mex");
%! cases = {"", "the module file name is empty; name a module file";
%!          bench, [bench ": this is a host bench, not a module file"]};
%! for k = 1:rows (cases)
%!   try
%!     mervaxo_host (pass, cases{k, 1});
%!     error ("mervaxo_host (pass, '%s') played", cases{k, 1});
%!   catch e
%!     assert (strfind (e.message, cases{k, 2}), 15, e.message);
%!   end_try_catch
%! endfor
%! ## The default module still plays.
%! assert (mervaxo_host (pass).result.status, 0);

## A name is one row of text without a NUL, not read as something else.
%!error <SCENARIO must be one row of text, not a 2-row character array> mervaxo_host (["p.json"; "p.json"])
%!error <SCENARIO holds a NUL character \(at 2\), which no file name has> mervaxo_host (["p" char(0) ".json"])
%!error <MODULE must be one row of text> mervaxo_host ("p.json", ["a"; "b"])
%!error <CATALOGUE holds a NUL character> mervaxo_host ("p.json", "m.mex", ["b" char(0)])

## Deep nesting in a scenario or a catalogue is refused, naming the file and
## the limit; Octave goes on.
%!test
%! deep = [tempname() ".json"];
%! fid = fopen (deep, "w");
%! fprintf (fid, "{\"parameters\": %s%s}", repmat ("[", 1, 30000), repmat ("]", 1, 30000));
%! fclose (fid);
%! unwind_protect
%!   module = fullfile (fileparts (which ("mervaxo_host")), "mervaxo.mex");
%!   for args = {{deep}, {fullfile(getenv ("MERVAXO_EXAMPLES"), "pass.json"), module, deep}}
%!     try
%!       mervaxo_host (args{1}{:});
%!       error ("read");
%!     catch err
%!       assert (! isempty (strfind (err.message, [deep ": arrays and objects are nested more than 1000 levels deep"])), err.message);
%!     end_try_catch
%!   endfor
%! unwind_protect_cleanup
%!   delete (deep);
%! end_unwind_protect

## lumbrec on its own
%!test
%! caps = lumbrec ("GetIOCaps", "lab_board/pci");
%! assert (caps.OtherOutputs.Size, 8);
%! assert (isfield (lumbrec ("GetIOCaps", "fenwick_ai/pci"), "OtherOutputs"), false);
%!error <lumbrec: unknown board 'no_such_board'$> lumbrec ("GetIOCaps", "no_such_board")
%!error <lumbrec: unknown board 'Lab_Board/xxa' \(did you mean 'lab_board/isa' or 'lab_board/pci'\?\)> lumbrec ("GetIOCaps", "Lab_Board/xxa")
%!error <lumbrec: the board name must be text> lumbrec ("GetIOCaps", 3)
%!error <lumbrec: unknown request 'GetSomething'; the requests are 'GetIOCaps' and 'SetCatalogue'> lumbrec ("GetSomething", "lab_board/pci")
%!error <lumbrec: SetCatalogue takes the catalogue's JSON text> lumbrec ("SetCatalogue")

## Each function's help comes from its .m file beside the MEX file.
%!test
%! for name = {"mervaxo", "mervaxo_host", "lumbrec"}
%!   text = evalc (sprintf ("help %s", name{1}));
%!   assert (isempty (strfind (text, "is not documented")), name{1});
%!   assert (! isempty (strfind (text, sprintf ("%s (", name{1}))), name{1});
%! endfor
