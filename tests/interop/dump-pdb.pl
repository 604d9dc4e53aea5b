#!/usr/bin/perl
# Prints a record database as Palm::PDB reads it: the header values, the
# category labels and one line per record (ID, attribute bits, category, hex).
#   dump-pdb.pl FILE
use strict;
use warnings;
use Palm::PDB;
use Palm::Raw;
use Palm::StdAppInfo ();

my $pdb = Palm::PDB->new;
$pdb->Load($ARGV[0]);
printf "name=%s type=%s creator=%s version=%d records=%d\n", $pdb->{name}, $pdb->{type},
    $pdb->{creator}, $pdb->{version}, scalar @{$pdb->{records}};
my %appinfo;
&Palm::StdAppInfo::parse_StdAppInfo(\%appinfo, $pdb->{appinfo});
my @labels = map { $_->{name} } grep { $_->{name} ne '' } @{$appinfo{categories}};
print "categories=", join('|', @labels), "\n";
for my $r (sort { $a->{id} <=> $b->{id} } @{$pdb->{records}}) {
  my $a = $r->{attributes};
  my $bits = ($a->{expunged} ? 0x80 : 0) | ($a->{dirty} ? 0x40 : 0) | ($a->{deleted} ? 0x20 : 0) |
             ($a->{private} ? 0x10 : 0);
  printf "%06X %02X %s %s\n", $r->{id}, $bits, defined $r->{category} ? $r->{category} : '-',
      unpack('H*', $r->{data});
}
