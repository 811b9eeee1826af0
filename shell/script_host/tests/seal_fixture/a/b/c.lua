-- a nested module
return { name = "a.b.c" }
