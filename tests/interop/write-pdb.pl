#!/usr/bin/perl
# Writes a record database with Palm::PDB: categories in a standard AppInfo
# block, records of several categories, one dirty, one secret, one deleted.
#   write-pdb.pl FILE
use strict;
use warnings;
use Palm::PDB;
use Palm::Raw;
use Palm::StdAppInfo ();

my $pdb = Palm::Raw->new;
$pdb->{name} = 'Perl Made';
$pdb->{type} = 'DATA';
$pdb->{creator} = 'PERL';
$pdb->{version} = 2;
my %appinfo;
&Palm::StdAppInfo::seed_StdAppInfo(\%appinfo);
$appinfo{categories}[1]{name} = 'Business';
$appinfo{categories}[2]{name} = 'Personal';
$pdb->{appinfo} = &Palm::StdAppInfo::pack_StdAppInfo(\%appinfo);
my @records = (['first', 1, {}], ['second', 2, {dirty => 1}], ["third\n", 0, {private => 1}],
               ['gone', 1, {expunged => 1, deleted => 1}]);
for my $entry (@records) {
  my $r = $pdb->append_Record;
  $r->{data} = $entry->[0];
  $r->{category} = $entry->[1];
  $r->{attributes} = $entry->[2];
}
$pdb->Write($ARGV[0]);
