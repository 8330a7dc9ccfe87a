## GNU Octave's own evaluation of dialog texts, for the host bench's reader
## to be compared with.
##   octave-cli --no-gui --norc -q octave_reader.m ROUNDS FILE
## FILE holds the texts as mervaxo_bench_reader writes them (a line of the
## label, a tab and the text's length in bytes, then the text and a line
## break). Each text is evaluated ROUNDS times after one warm-up, each
## evaluation timed alone; one line per text: the minimum, median and
## maximum time of one evaluation in nanoseconds, then the label, separated
## by tabs.
args = argv ();
rounds = str2double (args{1});
f = fopen (args{2}, "r");
while true
  head = fgetl (f);
  if (! ischar (head))
    break;
  endif
  tab = index (head, "\t");
  label = head(1:tab-1);
  n = str2double (head(tab+1:end));
  text = fread (f, [1, n], "char=>char");
  fgetl (f);
  x = eval (text);
  t = zeros (rounds, 1);
  for r = 1:rounds
    tic;
    x = eval (text);
    t(r) = toc * 1e9;
  endfor
  clear x;
  printf ("%.0f\t%.0f\t%.0f\t%s\n", min (t), median (t), max (t), label);
endwhile
fclose (f);
