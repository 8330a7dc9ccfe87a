## -*- texinfo -*-
## @deftypefn  {} {@var{caps} =} lumbrec ("GetIOCaps", @var{board})
## @deftypefnx {} {} lumbrec ("SetCatalogue", @var{json})
## The host-side driver query of the Other Output block.
##
## @code{lumbrec ("GetIOCaps", @var{board})} answers from the board catalogue
## with a structure holding the field @code{Name} and, when the catalogue gives
## the board a count, @code{OtherOutputs}, a structure whose field @code{Size}
## is the board's number of Other Output channels.  A board the catalogue does
## not know is an error.
##
## The catalogue is the @file{boards.json} the project ships (beside this file
## or in the project's @file{examples} folder), unless
## @code{lumbrec ("SetCatalogue", @var{json})} has replaced it with the text of
## another catalogue for this session.
## @end deftypefn

function caps = lumbrec (request, varargin)
  persistent catalogue;

  if (nargin < 1)
    error ("lumbrec: no request given; call it as lumbrec('GetIOCaps', board name)");
  endif
  if (! ischar (request))
    error ("lumbrec: the request must be text such as 'GetIOCaps', not a %s", shape_text (request));
  endif

  if (strcmp (request, "SetCatalogue"))
    catalogue = jsondecode (varargin{1}, "makeValidName", false);
    return;
  endif
  if (! strcmp (request, "GetIOCaps"))
    error ("lumbrec: unknown request '%s'; the only request is 'GetIOCaps'", request);
  endif
  if (numel (varargin) < 1)
    error ("lumbrec: GetIOCaps needs the board name as its second argument");
  endif
  if (numel (varargin) > 1)
    error ("lumbrec: GetIOCaps takes the board name only, but %d arguments were given", nargin);
  endif

  name = varargin{1};
  if (! ischar (name))
    error ("lumbrec: the board name must be text, not a %s", shape_text (name));
  endif
  if (! isempty (name) && (rows (name) != 1 || ndims (name) != 2))
    error ("lumbrec: the board name must be one row of text, not a %s", shape_text (name));
  endif
  name = reshape (name, 1, []);

  if (isempty (catalogue))
    catalogue = read_default_catalogue ();
  endif
  if (! any (strcmp (fieldnames (catalogue), name)))
    error ("lumbrec: unknown board '%s'", name);
  endif
  board = catalogue.(name);

  caps = struct ("Name", name);
  if (isstruct (board) && isfield (board, "OtherOutputs"))
    caps.OtherOutputs = struct ("Size", channel_count (board.OtherOutputs, name));
  endif
endfunction

function n = channel_count (value, name)
  ## A count is a number or the text of one ("NaN", "Inf", "8.9").
  if (isnumeric (value) && isscalar (value))
    n = double (value);
  elseif (ischar (value))
    n = str2double (value);
    if (isnan (n) && ! strcmpi (strtrim (value), "nan"))
      error ("lumbrec: the catalogue's count for board '%s' cannot be read: \"%s\"", name, value);
    endif
  else
    error ("lumbrec: the catalogue's count for board '%s' cannot be read", name);
  endif
endfunction

function c = read_default_catalogue ()
  here = fileparts (mfilename ("fullpath"));
  for candidate = {fullfile(here, "boards.json"), fullfile(here, "..", "examples", "boards.json")}
    if (exist (candidate{1}, "file"))
      c = jsondecode (fileread (candidate{1}), "makeValidName", false);
      return;
    endif
  endfor
  error ("lumbrec: cannot find the board catalogue boards.json");
endfunction

function s = shape_text (a)
  s = sprintf ("%s %s array", strjoin (arrayfun (@num2str, size (a), "UniformOutput", false), "x"),
               class (a));
endfunction
