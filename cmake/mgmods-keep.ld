/* Keeps the registration records and the declaration of a Windows mod when
   the link removes unused sections (--gc-sections): PE has no "retain" flag
   for them. */
SECTIONS
{
  mgmods BLOCK(__section_alignment__) : { KEEP(*(mgmods)) }
  mgdecl BLOCK(__section_alignment__) : { KEEP(*(mgdecl)) }
}
INSERT AFTER .pdata;
