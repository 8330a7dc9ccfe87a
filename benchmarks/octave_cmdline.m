## The command-line call in GNU Octave against a MEX file that does nothing.
##   octave-cli --no-gui --norc -q octave_cmdline.m count FUNCTION K DIR...
##     makes the call FUNCTION([], [], [], 0, <8 parameters>) K + 2 times
##     (the first two load the MEX file and warm up): under callgrind, a run
##     with K calls less a run with 0, divided by K, is one call.
##   octave-cli --no-gui --norc -q octave_cmdline.m time ROUNDS K DIR...
##     times K calls of mervaxo, then K of mervaxo_noop, ROUNDS times over,
##     and prints the time of one call of each, in nanoseconds: the two
##     medians over the rounds, the smallest and largest of mervaxo's, those
##     of mervaxo_noop's, then the smallest, median and largest of the ratio
##     of the two, round by round.
## Every DIR is added to the path first.
args = argv ();
for d = args(4:end)'
  addpath (d{1});
endfor
p = {0.01, 'lab_board/pci', 768, [], [1 2 3], 0, [], []};
k = str2double (args{3});
## The loop is read once, with the function called by its name, as a user
## calls it at the prompt.
loop = @(name, n) sprintf ("for i = 1:%d, s = %s ([], [], [], 0, p{:}); end", n, name);
switch (args{1})
  case "count"
    eval (loop (args{2}, k + 2));
  case "time"
    rounds = str2double (args{2});
    eval (loop ("mervaxo", 2));
    eval (loop ("mervaxo_noop", 2));
    t = zeros (rounds, 2);
    names = {"mervaxo", "mervaxo_noop"};
    for r = 1:rounds
      for j = 1:2
        code = loop (names{j}, k);
        tic;
        eval (code);
        t(r, j) = toc / k * 1e9;
      endfor
    endfor
    r = t(:, 1) ./ t(:, 2);
    printf ("%.1f %.1f %.1f %.1f %.1f %.1f %.3f %.3f %.3f\n", median (t(:, 1)),
            median (t(:, 2)), min (t(:, 1)), max (t(:, 1)), min (t(:, 2)), max (t(:, 2)),
            min (r), median (r), max (r));
endswitch
