// An executable that carries the desk's generated version resource and nothing else.
int main()
{
    return 0;
}
