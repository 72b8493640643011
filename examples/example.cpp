#include "Korvel/Korvel.h"

#include <iostream>

int main()
{
	const Tavrix::InternedString name( "frame" );
	Tavrix::MurmurHash h;
	h.append( name );
	std::cout << "hash of \"" << name << "\": " << h << std::endl;
	return 0;
}
