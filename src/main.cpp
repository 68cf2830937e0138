#include <iostream>

int main()
{
    std::cout << "Velmora 0.2.57\n";
    return 0;
}
