## -*- texinfo -*-
## @deftypefn  {} {@var{trace} =} mervaxo_host (@var{scenario})
## @deftypefnx {} {@var{trace} =} mervaxo_host (@var{scenario}, @var{module}, @var{catalogue})
## @deftypefnx {} {[@var{trace}, @var{json}] =} mervaxo_host (@dots{})
## @deftypefnx {} {@var{version} =} mervaxo_host ("--version")
## Play a block's life from a scenario file with Octave as the host.
##
## @var{scenario} names a scenario file of the host bench (a JSON file such
## as @file{examples/pass.json}): the block's dialog parameters, the boards the
## driver query knows and the calls to make.  The module file
## @var{module} (default: @file{mervaxo.mex} beside this file) is loaded as a
## host loads it and called for each call of the scenario, with Octave's
## arrays and Octave's @code{lumbrec}, answering from the board catalogue
## @var{catalogue} (default: the shipped @file{boards.json}) under the
## scenario's own boards.  @code{[]} for @var{module} or @var{catalogue}
## stands for its default:
## @code{mervaxo_host (@var{scenario}, [], "my_boards.json")}.
##
## @var{trace} is a structure: @code{version}, the form's version (1);
## @code{calls}, a structure array with one element per call that ran,
## each with the same fields (@code{call}, @code{error} and what the call
## changed, empty where it changed nothing); @code{block}, the host record
## after the last call; @code{result}, with @code{status} (0: no call left an
## error, 1: one did) and @code{first_error}.  A tuned call's @code{tune}
## has a field for each parameter it replaced, named as in the dialog
## (@code{tune.Channels}; @code{key_9} for a parameter past the eight),
## holding the new expression as typed.  The trace of a model (a
## scenario with @code{blocks}) has @code{blocks} in place of @code{calls} and
## @code{block}, a structure array whose elements each hold a block's
## @code{path}, @code{parameters}, @code{calls} and @code{block}, and the
## checks across the blocks as @code{warnings} and @code{channel_map}; the
## module is loaded once for all of them.  A one-block trace has
## @code{warnings} too when the bench has notes on the block.  @var{json} is the same trace as
## the JSON text that @code{mervaxo-host run @var{scenario} --json} prints,
## without the audit of the module's memory, which only the embedded host
## keeps.
##
## @example
## @group
## trace = mervaxo_host ("examples/channel_out_of_range.json");
## trace.result.first_error.error
## @result{} Other Output channels must be between 1 and 8 for board "lab board pci"
## @end group
## @end example
##
## A scenario that cannot be read is an error naming the file, the place in
## it and what is wrong.  @code{mervaxo_host ("--version")} returns the
## version of the bench.
##
## @seealso{mervaxo, lumbrec}
## @end deftypefn

## mervaxo_host.mex holds the function; this file holds its help, which
## Octave reads from the .m file of the same name beside a MEX file.
