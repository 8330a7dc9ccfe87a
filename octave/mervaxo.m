## -*- texinfo -*-
## @deftypefn  {} {@var{sizes} =} mervaxo ([], [], [], 0, @var{SampleTime}, @var{DrvName}, @var{DrvAddress}, @var{DrvOptions}, @var{Channels}, @var{OptParam}, @var{InitialValue}, @var{FinalValue})
## @deftypefnx {} {@var{sizes} =} mervaxo ([], [], [], 0, @var{P1}, @dots{}, @var{Pn})
## The Other Output block of a data-acquisition board: a Level-2 MEX
## S-function.
##
## A simulator loads @file{mervaxo.mex} and calls it for every block method.
## Called at the Octave prompt, as above, it builds a stand-alone block from
## the dialog parameters given as arguments 5 and on, sizes it, and returns
## the 38-entry sizes vector: entry 4 the number of input ports, entry 7 the
## number of sample times, entry 8 the number of dialog parameters the block
## expects (8), entry 20 the version stamp 5200229, entry 24 the options word
## and entry 32 the flags.
##
## The eight dialog parameters:
##
## @table @var
## @item SampleTime
## sample time, optionally followed by its offset (@code{[0.01 0]})
## @item DrvName
## the board's driver name, text such as @code{'lab_board/pci'}; empty: no board
## @item DrvAddress
## the board's base address
## @item DrvOptions
## driver options, a numeric vector of any length
## @item Channels
## the board's Other Output channels the block drives, numbered from 1; one
## input element per channel
## @item OptParam
## an option value for the generated code
## @item InitialValue
## @itemx FinalValue
## the channels' values at start and at the end: empty, one value, or one
## value per channel
## @end table
##
## The command-line call checks only the call itself: at least four
## arguments, at most one output, and a fourth argument (the flag) that is
## one real whole number, 0; any other flag is an error:
##
## @example
## @group
## mervaxo ([], [], [], 3)
## @print{} error: mervaxo: Invalid flag passed to MEX level2 S-function "mervaxo"
## @end group
## @end example
##
## It then sizes the block and checks nothing more: it does not ask the
## board's driver about @var{DrvName} (no board check: an unknown board, a
## board without Other Output channels and channels the board lacks all
## pass), nor read the sample time, nor match @var{InitialValue} and
## @var{FinalValue} to the channels.  With other than eight dialog
## parameters it returns the sizes vector with entry 8 still 8 and no
## ports: the simulator reports the mismatch.  The board and value checks
## are the simulation's: when it checks the parameters and starts, the
## block asks the board's driver how many Other Output channels it has
## through @code{lumbrec ("GetIOCaps", @var{DrvName})}.
##
## To play a whole block life (initialisation, parameter checks, start,
## outputs, code generation, termination) from a scenario file, use
## @code{mervaxo_host}.
##
## @seealso{mervaxo_host, lumbrec}
## @end deftypefn

## mervaxo.mex holds the function; this file holds its help, which Octave
## reads from the .m file of the same name beside a MEX file.
