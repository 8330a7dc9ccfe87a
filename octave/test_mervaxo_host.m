## The block's whole life played in Octave by the host bench's Octave side
## (mervaxo_host), with Octave's arrays and Octave's lumbrec.

%!function t = play (name)
%!  t = jsondecode (mervaxo_host (fullfile (getenv ("MERVAXO_EXAMPLES"), name)));
%!endfunction

%!function e = call_entry (t, k)
%!  if (iscell (t.calls))
%!    e = t.calls{k};
%!  else
%!    e = t.calls(k);
%!  endif
%!endfunction

%!test
%! t = play ("pass.json");
%! for k = 1:numel (t.calls)
%!   assert (isempty (call_entry (t, k).error), sprintf ("call %d: %s", k, call_entry (t, k).error));
%! endfor
%! init = call_entry (t, 1);
%! assert (init.sizes([4 7 8 20 24 32]), [1; 1; 8; 5200229; 12314; 6]);
%! assert (t.block.tunable', [0 0 0 0 1 1 1 1]);
%! assert (t.block.sample_time', [0.01 0]);

%!test
%! t = play ("channel_out_of_range.json");
%! errors = {};
%! for k = 1:numel (t.calls)
%!   e = call_entry (t, k);
%!   if (! isempty (e.error))
%!     errors{end+1} = e.error;
%!   endif
%! endfor
%! assert (errors, {'Other Output channels must be between 1 and 8 for board "lab board pci"'});

%!test
%! t = play ("unknown_board.json");
%! found = false;
%! for k = 1:numel (t.calls)
%!   found = found || strcmp (call_entry (t, k).error, "lumbrec: unknown board 'ghost_board/pci'");
%! endfor
%! assert (found);

## lumbrec on its own
%!test
%! caps = lumbrec ("GetIOCaps", "lab_board/pci");
%! assert (caps.OtherOutputs.Size, 8);
%! assert (isfield (lumbrec ("GetIOCaps", "fenwick_ai/pci"), "OtherOutputs"), false);
%!error <lumbrec: unknown board 'no_such_board'> lumbrec ("GetIOCaps", "no_such_board")
%!error <lumbrec: the board name must be text> lumbrec ("GetIOCaps", 3)
%!error <lumbrec: unknown request> lumbrec ("GetSomething", "lab_board/pci")
