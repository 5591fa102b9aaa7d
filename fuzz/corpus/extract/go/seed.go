package main

import (
	"fmt"
	"net/http"
)

type Server struct{ addr string }

type Handler interface{ Serve() error }

func (s *Server) Serve() error { return http.ListenAndServe(s.addr, nil) }

func main() { fmt.Println((&Server{":80"}).Serve()) }
