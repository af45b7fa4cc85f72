# What a sysop could write instead of dirweed: drop the entries whose names
# are on a list from DIR files, each written anew under `outdir`.
#   awk -v list=REMOVE.LST -v outdir=OUT -f weed.awk DIR...
# A line starts an entry when its leading run of bytes 0x21..0x7E (so not a
# blank) is 3 to 13 long; that run, upper-cased, is its name. A listed entry
# is dropped with every following line up to the next line that starts an
# unlisted entry. Run it with LC_ALL=C so that the bytes are bytes.
BEGIN {
  while ((getline line < list) > 0)
    if (match(line, /^[!-~]+/) && RLENGTH >= 3 && RLENGTH <= 13)
      listed[toupper(substr(line, 1, RLENGTH))] = 1
  close(list)
}
FNR == 1 {
  if (out != "") close(out)
  name = FILENAME
  sub(/.*\//, "", name)
  out = outdir "/" name
  printf "" > out
  dropping = 0
}
{
  if (match($0, /^[!-~]+/) && RLENGTH >= 3 && RLENGTH <= 13)
    dropping = (toupper(substr($0, 1, RLENGTH)) in listed)
  if (!dropping) print > out
}
